// ---- Shared functions of the effect family ----

// Coordinates and the input under the pixel: uv, aspect-space P, one pixel in uv, the input colour
// (premultiplied s4, straight s, alpha a) and its luma L.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP( uv ); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM( uv ); float a = s4.a; vec3 s = a > 1e-4 ? s4.rgb / a : vec3( 0.0 ); float L = luma( s );

vec3 S( vec2 p ) { return srcRGB( p ); }

float LU( vec2 p ) { return luma( srcRGB( p ) ); }

// A counter that steps r times per second.
float tick( float r ) { return floor( time * r ); }

float grain( float amt ) { return ( hash21( gl_FragCoord.xy + fract( time * 13.7 ) * 97.0 ) - 0.5 ) * amt; }

vec3 rgb2hsv( vec3 c )
{
	vec4 K = vec4( 0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0 );
	vec4 p = mix( vec4( c.b, c.g, K.w, K.z ), vec4( c.g, c.b, K.x, K.y ), step( c.b, c.g ) );
	vec4 q = mix( vec4( p.x, p.y, p.w, c.r ), vec4( c.r, p.y, p.z, p.x ), step( p.x, c.r ) );
	float d = q.x - min( q.w, q.y );
	return vec3( abs( q.z + ( q.w - q.y ) / ( 6.0 * d + 1e-10 ) ), d / ( q.x + 1e-10 ), q.x );
}

vec3 hsv2rgb( vec3 c )
{
	vec3 p = abs( fract( c.x + vec3( 0.0, 2.0 / 3.0, 1.0 / 3.0 ) ) * 6.0 - 3.0 );
	return c.z * mix( vec3( 1.0 ), clamp( p - 1.0, 0.0, 1.0 ), c.y );
}

vec3 hueRGB( float h, float sat ) { return hsv2rgb( vec3( fract( h ), sat, 1.0 ) ); }

float contrastF( float v, float c ) { return clamp( ( v - 0.5 ) * ( 1.0 + 2.0 * c ) + 0.5, 0.0, 1.0 ); }

// Sobel gradient length of the luma, sampled r pixels apart.
float edgeMag( vec2 uv, float r )
{
	vec2 o = r / resolution;
	float tl = LU( uv + vec2( -o.x, o.y ) ), tc = LU( uv + vec2( 0.0, o.y ) ), tr = LU( uv + vec2( o.x, o.y ) );
	float ml = LU( uv + vec2( -o.x, 0.0 ) ), mr = LU( uv + vec2( o.x, 0.0 ) );
	float bl = LU( uv + vec2( -o.x, -o.y ) ), bc = LU( uv + vec2( 0.0, -o.y ) ), br = LU( uv + vec2( o.x, -o.y ) );
	float gx = ( tr + 2.0 * mr + br ) - ( tl + 2.0 * ml + bl );
	float gy = ( tl + 2.0 * tc + tr ) - ( bl + 2.0 * bc + br );
	return length( vec2( gx, gy ) );
}

// 17-tap ring blur of the straight input, radius r pixels.
vec3 blurR( vec2 uv, float r )
{
	vec3 c = 2.0 * S( uv );
	float w = 2.0;
	for( int i = 0; i < 8; ++i )
	{
		float angle = float( i ) * 0.785398 + 0.39;
		vec2 d = vec2( cos( angle ), sin( angle ) ) / resolution;
		c += S( uv + d * r ) + 1.5 * S( uv + d * r * 0.5 );
		w += 2.5;
	}
	return c / w;
}

// Distances to the nearest and second-nearest Voronoi points.
vec2 vor( vec2 q )
{
	vec2 c0 = floor( q );
	float d1 = 9.0, d2 = 9.0;
	for( int oy = -1; oy <= 1; ++oy )
	{
		for( int ox = -1; ox <= 1; ++ox )
		{
			vec2 id = c0 + vec2( float( ox ), float( oy ) );
			float d = length( q - id - hash22( id ) );
			if( d < d1 )
			{
				d2 = d1;
				d1 = d;
			}
			else if( d < d2 )
			{
				d2 = d;
			}
		}
	}
	return vec2( d1, d2 );
}

// The look's output stage: volume lighting, then the blend with the input by Mix for colour and
// coverage alike. It keeps 1 - Mix of the input's premultiplied colour as it is.
vec4 finish( vec3 col, float alpha, vec2 uv )
{
	fxInputKept = 1.0 - Mix;
	vec4 o = srcPM( uv );
	vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3( 0.0 );
	vec3 c = mix( orig, clamp( vol3D( clamp( col, 0.0, 1.0 ), uv, Volume_3D ), 0.0, 1.0 ), Mix );
	float aa = mix( o.a, clamp( alpha, 0.0, 1.0 ), Mix );
	return safePM( vec4( c * aa, aa ) );
}

// ---- The look ----

vec3 ledgerPalette( int k )
{
	if( k == 0 ) return vec3( 0.95, 0.35, 0.75 );
	if( k == 1 ) return vec3( 0.35, 0.85, 0.45 );
	if( k == 2 ) return vec3( 0.6, 0.4, 0.95 );
	if( k == 3 ) return vec3( 0.3, 0.85, 0.95 );
	return vec3( 0.98, 0.85, 0.3 );
}

void main()
{
	SETUP
	float px = PX();
	vec2 cs = vec2( Cell_W, Cell_H ) / 1080.0;
	vec2 cid = floor( P / cs );
	vec2 f = fract( P / cs );
	vec2 cc = ( cid + 0.5 ) * cs;
	float Lc = contrastF( LU( toUV( cc ) ), Contrast );
	// Which cells are coloured, their colour and text length: drawn anew Rate times a second.
	vec3 h = hash32( cid + tick( Rate ) * 0.37 );
	vec3 col = vec3( floor( Lc * 6.0 ) / 5.0 * 0.92 + 0.04 );
	if( h.x < Color * ( 0.3 + 0.7 * ( 1.0 - abs( Lc - 0.5 ) * 2.0 ) ) )
	{
		col = ledgerPalette( int( h.y * 5.0 ) ) * ( 0.75 + 0.35 * Lc );
		bool onBar = f.x >= 0.15 && f.x <= 0.15 + 0.7 * h.z && f.y >= 0.35 && f.y <= 0.62 && fract( f.x * 9.0 ) >= 0.4;
		col = mix( col, col * 0.35, onBar ? 1.0 : 0.0 );
	}
	float d = min( min( f.x, 1.0 - f.x ) * cs.x, min( f.y, 1.0 - f.y ) * cs.y );
	float gl = 1.0 - smoothstep( 0.0, 1.1 * px, d );
	col = mix( col, vec3( 0.72 ), gl * 0.8 );
	if( Headers && ( P.y > 1.0 - cs.y || P.x < 0.6 * cs.x ) )
		col = mix( vec3( 0.9 ), vec3( 0.55 ), gl );
	float alpha = max( step( 0.1, srcPM( toUV( cc ) ).a ), Background );
	fragColor = finish( col, alpha, uv );
}
